#pragma once

#include "../QRXSharingExport.h"

#include <functional>

namespace qrx {

// The main queue: the Qt GUI thread's event loop.
namespace QRXMainQueue {

QRXSHARING_EXPORT bool isMainThread();

// Runs fn later on the main thread (never inside this call, even when called from it).
QRXSHARING_EXPORT void async(std::function<void()> fn);

// Runs fn on the main thread and waits for it. Called on the main thread it runs fn at once (a
// queued wait there would never end).
QRXSHARING_EXPORT void sync(const std::function<void()> &fn);

} // namespace QRXMainQueue

} // namespace qrx
