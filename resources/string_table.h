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
    // the main window's own messages; %1, %2, %3 take the values named beside them
    {200, "No resonance between %1 and %2"}, // the start and end of the search
    // the center frequency set, the one typed, the lock range
    {201, "Center frequency set to %1: %2 is below the lowest the board runs at lock range %3"},
    {202, "Center frequency set to %1: %2 is above the highest the board runs"},
    {203, "Stop R&ecording"},
    {204, "Recording to %1: %2 readings"},  // the file, the readings so far
    {205, "Recorded %1 readings to %2"},    // the readings, the file
    {206, "The recording to %1 ended: %2"}, // the file, why
    {207, "A recording to %1 is running (%2 readings).\nStop it and quit?"},
    {208, "Stop and &Quit"},
    {209, "Cancel"},
    {210, "Korvane: the recording to %1 ended with the program, %2 readings."},
};
