#pragma once

// String resources of the program, by number. The texts are the program's own and are shown as
// they stand.

struct StringResource {
    int id;
    const char* text;
};

inline constexpr StringResource kStringTable[] = {
    {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {101, "&About Korvane..."},
};
