#include "conversion/run.h"

int main(int argc, char** argv) { conversion::run(argc, argv); }
