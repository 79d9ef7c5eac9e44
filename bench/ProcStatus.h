#pragma once
// Peak resident memory (VmHWM, kB) from a /proc status file; -1 when it
// cannot be read.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline long peakKbIn(const std::string& statusFile)
{
    FILE* f = std::fopen(statusFile.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}
