/*
 * Starts the payload runner with the compiled-in payload name and the command line.
 */
#include "Payload.h"

int main(int argc, char** argv) {
    return vt::payload::run(VT_PAYLOAD_NAME, argc, argv);
}
