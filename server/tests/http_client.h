#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace zivora::server::testing {

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A plain HTTP/1.1 exchange over a fresh loopback connection ("Connection: close").
Reply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers = {},
                  const std::string& body = {}, bool sendBody = false);

std::string urlEncode(const std::string& text);

}  // namespace zivora::server::testing
