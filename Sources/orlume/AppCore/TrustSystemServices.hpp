// The outside world of the status popover's model on this desktop: the app's read-only reader
// of the default database, the control folder's flags, the readiness file, the X server's
// monitors and the local calendar.
#pragma once

#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/TrustViewModel.hpp"

namespace orlume::app {

TrustServices systemTrustServices(std::shared_ptr<AppExecutor> executor, KeyStoreMaker makeKeyStore,
                                  XdgDirectories directories = XdgDirectories());

// Nanoseconds since 1970 of the start of the local day that holds `wallclockNs`: local
// midnight, or the day's first instant where a clock change skips midnight.
int64_t startOfLocalDayNs(int64_t wallclockNs);

}  // namespace orlume::app
