#pragma once

#include <QString>

namespace zivora {

// "HTG " before the amount, thousands grouped with ",": 1500 -> "HTG 1,500",
// -20 -> "-HTG 20"; with `decimals` 2: "HTG 1,234.50". How screens and messages
// write money.
QString htgText(double amount, int decimals = 0);

}  // namespace zivora
