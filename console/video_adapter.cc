#include "console/video_adapter.h"

namespace vellix {

VideoAdapter::VideoAdapter() {
  // A retrace every fourth read: waits on the port always end, and a test
  // can count how often the port was asked.
  status_port_ = [this]() -> uint8_t { return (status_reads_ & 3) == 3 ? 1 : 0; };
}

uint8_t VideoAdapter::ReadStatusPort() {
  const uint8_t value = status_port_();
  ++status_reads_;
  return value;
}

}  // namespace vellix
