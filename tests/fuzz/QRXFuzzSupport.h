#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace qrx::fuzz {

// The application object the decoders expect (image plug-ins, the main queue, offscreen
// platform), made once per process. Qt's messages are dropped unless QRX_FUZZ_VERBOSE is set.
void initialise();

// The fuzzer's input as a QByteArray of its own (so it ends in a NUL like every other).
QByteArray bytes(const uint8_t *data, size_t size);

// A folder of this process for decoders that read files; removed when the process ends.
QString scratchFolder();
// Writes the bytes to a file of the scratch folder and returns its path.
QString writeScratchFile(const QString &name, const QByteArray &contents);
// Removes everything in the scratch folder.
void clearScratchFolder();

// Lets the main queue's posted work run, so what a decoder hands on is also exercised.
void runPostedEvents();

} // namespace qrx::fuzz
