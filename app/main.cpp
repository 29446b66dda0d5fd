/*
 * Passes the arguments through the platform layer before the conversion runs.
 */
#include "conversion/run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  platform::utf8_arguments(argc, argv);
  conversion::run(argc, argv);
}
