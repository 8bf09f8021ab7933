#pragma once

#include "services/connectivity.h"

#include <vector>

namespace zivora::testing {

// Reports whatever connections the test says.
class FakeConnectivity final : public Connectivity {
public:
    std::vector<ConnectionKind> currentConnections() const override { return kinds; }
    std::vector<ConnectionKind> kinds{ConnectionKind::wifi};
};

}  // namespace zivora::testing
