// The emulated colour/monochrome text adapter: video memory, the BIOS data
// that describes the current mode, and the display status port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vellix {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint8_t kColourTextMode = 3;
inline constexpr uint8_t kMonoTextMode = 7;

// A 32 KiB window of video memory at each of the two text segments. The cell
// of 0-based row r and column k lies at byte offset (r * Columns + k) * 2:
// character in the low (first) byte, attribute in the high byte.
class VideoAdapter {
 public:
  static constexpr std::size_t kSegmentBytes = 0x8000;

  VideoAdapter();

  // BIOS data area: current video mode (0040:0049), text columns (0040:004A)
  // and rows less one (0040:0084).
  uint8_t VideoMode() const { return mode_; }
  void SetVideoMode(uint8_t mode) { mode_ = mode; }
  uint16_t Columns() const { return columns_; }
  uint8_t RowsLessOne() const { return rows_less_one_; }
  void SetRowsLessOne(uint8_t rows) { rows_less_one_ = rows; }

  // The segment that the current mode displays: 0xB000 in mode 7, else 0xB800.
  uint16_t ActiveSegment() const { return mode_ == kMonoTextMode ? kMonoSegment : kColourSegment; }

  // REQUIRES: segment is 0xB000 or 0xB800. The memory is kSegmentBytes long.
  uint8_t* Segment(uint16_t segment) {
    return segment == kMonoSegment ? mono_.data() : colour_.data();
  }
  const uint8_t* Segment(uint16_t segment) const {
    return segment == kMonoSegment ? mono_.data() : colour_.data();
  }

  // Cell access on the displayed page; 0-based, REQUIRES: inside 80x25.
  // Inline: every character drawn, and every card a tool draws, passes here.
  uint8_t CharAt(int column, int row) const {
    return Segment(ActiveSegment())[(row * columns_ + column) * 2];
  }
  uint8_t AttributeAt(int column, int row) const {
    return Segment(ActiveSegment())[(row * columns_ + column) * 2 + 1];
  }
  void PutCell(int column, int row, uint8_t ch, uint8_t attribute) {
    uint8_t* cell = Segment(ActiveSegment()) + (row * columns_ + column) * 2;
    cell[0] = ch;
    cell[1] = attribute;
  }

  // The display status port (0x3DA). Bit 0 is set during a retrace. By
  // default the port simulates a retrace that begins and ends every few reads,
  // so that a wait on it always ends; tests may install their own.
  uint8_t ReadStatusPort();
  void SetStatusPort(std::function<uint8_t()> port) { status_port_ = std::move(port); }
  uint64_t StatusPortReads() const { return status_reads_; }

 private:
  std::array<uint8_t, kSegmentBytes> mono_{};
  std::array<uint8_t, kSegmentBytes> colour_{};
  uint8_t mode_ = kColourTextMode;
  uint16_t columns_ = kScreenColumns;
  uint8_t rows_less_one_ = kScreenRows - 1;
  std::function<uint8_t()> status_port_;
  uint64_t status_reads_ = 0;
};

}  // namespace vellix
