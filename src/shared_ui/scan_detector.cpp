#include "shared_ui/scan_detector.h"

namespace zivora {

void ScanDetector::character(QChar c, qint64 atMs) {
    // A pause starts a new burst: what a person typed before a scan is not in the code.
    if (m_burst.isEmpty() || atMs - m_lastMs > kMaxGapMs || atMs < m_lastMs) m_burst.clear();
    m_burst += c;
    m_lastMs = atMs;
}

std::optional<QString> ScanDetector::enter(qint64 atMs) {
    std::optional<QString> code;
    if (m_burst.size() >= kMinLength && atMs >= m_lastMs && atMs - m_lastMs <= kMaxGapMs)
        code = m_burst;
    m_burst.clear();
    return code;
}

void ScanDetector::interrupt() {
    m_burst.clear();
}

}  // namespace zivora
