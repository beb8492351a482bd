#include "KorvaneRefusal.h"

const char* KorvaneRefusalName(KorvaneRefusal refusal) {
    switch (refusal) {
    case KorvaneRefusal::SweepRunning:
        return "SweepRunning";
    case KorvaneRefusal::SearchRunning:
        return "SearchRunning";
    case KorvaneRefusal::InvalidValue:
        return "InvalidValue";
    case KorvaneRefusal::NoBoard:
        return "NoBoard";
    case KorvaneRefusal::RecordingRunning:
        return "RecordingRunning";
    case KorvaneRefusal::FileExists:
        return "FileExists";
    case KorvaneRefusal::None:
        break;
    }
    return "";
}

const char* KorvaneRefusalText(KorvaneRefusal refusal) {
    switch (refusal) {
    case KorvaneRefusal::SweepRunning:
        return "a phase sweep is measuring: change it when the sweep has ended or abort the sweep";
    case KorvaneRefusal::SearchRunning:
        return "a center-frequency search runs: change it when the search has ended or abort "
               "the search";
    case KorvaneRefusal::InvalidValue:
        return "the value is not one the setting can take";
    case KorvaneRefusal::NoBoard:
        return "no board answers on the port: a sweep would measure nothing";
    case KorvaneRefusal::RecordingRunning:
        return "a recording runs already: stop it before starting another";
    case KorvaneRefusal::FileExists:
        return "the file exists already: a recording replaces a file only when asked to";
    case KorvaneRefusal::None:
        break;
    }
    return "";
}
