#include "console/video_adapter.h"

namespace vellix {

VideoAdapter::VideoAdapter() {
  // A retrace every fourth read: waits on the port always end, and a test
  // can count how often the port was asked.
  status_port_ = [this]() -> uint8_t { return (status_reads_ & 3) == 3 ? 1 : 0; };
}

uint8_t* VideoAdapter::Segment(uint16_t segment) {
  return segment == kMonoSegment ? mono_.data() : colour_.data();
}

const uint8_t* VideoAdapter::Segment(uint16_t segment) const {
  return segment == kMonoSegment ? mono_.data() : colour_.data();
}

uint8_t VideoAdapter::CharAt(int column, int row) const {
  return Segment(ActiveSegment())[(row * columns_ + column) * 2];
}

uint8_t VideoAdapter::AttributeAt(int column, int row) const {
  return Segment(ActiveSegment())[(row * columns_ + column) * 2 + 1];
}

void VideoAdapter::PutCell(int column, int row, uint8_t ch, uint8_t attribute) {
  uint8_t* cell = Segment(ActiveSegment()) + (row * columns_ + column) * 2;
  cell[0] = ch;
  cell[1] = attribute;
}

uint8_t VideoAdapter::ReadStatusPort() {
  const uint8_t value = status_port_();
  ++status_reads_;
  return value;
}

}  // namespace vellix
