// Desktop host: the entry point hands over to run(), which never returns.
#include "lib/run.h"

int main() { host::run(); }
