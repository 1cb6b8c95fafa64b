#pragma once

#include <QString>

namespace qrx::test {

// Makes the folder (and its parents) and closes it to writing. Root writes into read-only folders
// anyway, so for root the folder is made immutable instead (mkdir in it then fails with EPERM
// rather than EACCES). False when that cannot be done here.
bool makeReadOnly(const QString &folder);
// Opens it again, so that the test's temporary folder can be removed.
void makeWritable(const QString &folder);

} // namespace qrx::test
