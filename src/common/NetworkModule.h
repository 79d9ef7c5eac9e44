#pragma once
// The code that needs Qt Network or Qt Sql (and what they bring along:
// Kerberos, libproxy, SQLite) lives in a module of its own, loaded when
// gpsd, the team hunt or an MBTiles package is first used. A start on the
// serial line never maps it. The module sits beside the program, or where
// the install puts it; once loaded it stays.

#include <QString>

namespace lumora {

// The module's file name.
QString networkModuleFileName();

// A function of the module, which is loaded on the first call; null, with
// the reason in `why`, when the module is missing or unusable. Safe to call
// from any thread.
void* networkModuleFunction(const char* name, QString* why = nullptr);

} // namespace lumora
