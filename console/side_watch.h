// One more descriptor that a device's wait for keys also watches, so that a
// program learns of an event of its own (a change in a folder, say) while it
// waits for the user, without a second wait and without polling.
#pragma once

namespace vellix {

// From now on, whenever `fd` is readable during a wait for keys, `ready`
// is called with `context` before the wait goes on. fd -1 ends the watch.
void WatchBesideKeys(int fd, void (*ready)(void* context), void* context);

// For the devices: the descriptor watched (-1 when none), and the call.
int SideWatchDescriptor();
void SideWatchReady();

}  // namespace vellix
