// korvane: the control program of the Korvane PLL FM detector board.
#include "CKorvaneApp.h"

int main(int argc, char** argv) {
    CKorvaneApp app;
    return app.Run(argc, argv);
}
