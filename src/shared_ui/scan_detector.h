#pragma once

#include <QString>

#include <optional>

namespace zivora {

// Tells a barcode scanner from a person at the keyboard. A scanner types its code and
// Enter in one burst: every key within kMaxGapMs of the one before. A person's keys come
// further apart, so a hand-typed code never reads as a scan, even one ending in a digit.
// Fed with keys and their times in milliseconds (any steady clock); no widgets.
class ScanDetector {
public:
    static constexpr qint64 kMaxGapMs = 50;
    // Shorter bursts are a fast typist's two or three letters, not a code.
    static constexpr int kMinLength = 4;

    // A printable character typed at `atMs`.
    void character(QChar c, qint64 atMs);
    // Enter at `atMs`: the code when it ends a scan; nothing otherwise. Either way the
    // burst is over.
    std::optional<QString> enter(qint64 atMs);
    // Any other key (arrows, Escape, a shortcut) ends the burst.
    void interrupt();

    // The characters of the burst so far (what a field received of a scan in progress).
    const QString& burst() const { return m_burst; }

private:
    QString m_burst;
    qint64 m_lastMs = 0;
};

}  // namespace zivora
