#pragma once

class QNetworkAccessManager;

namespace qrx {

// The process's shared session: one network manager on the main thread, using the shared cookie
// jar. HTTP clients send through it unless they are given a manager of their own.
namespace HTTPSession {

// Created on first use and owned by the application object.
QNetworkAccessManager *shared();

} // namespace HTTPSession

} // namespace qrx
