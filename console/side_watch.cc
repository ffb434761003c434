/*
 * Holds a single registration in globals: a second call replaces the first, and with a null
 * callback the notification does nothing.
 */
#include "console/side_watch.h"

namespace vellix {
namespace {

int g_fd = -1;
void (*g_ready)(void*) = nullptr;
void* g_context = nullptr;

}  // namespace

void WatchBesideKeys(int fd, void (*ready)(void* context), void* context) {
  g_fd = fd;
  g_ready = ready;
  g_context = context;
}

int SideWatchDescriptor() {
  return g_fd;
}

void SideWatchReady() {
  if (g_ready != nullptr) g_ready(g_context);
}

}  // namespace vellix
