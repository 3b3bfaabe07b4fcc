/*
 * Hands over to run(), which ends the process itself.
 */
#include "app/run.h"

int main() { tov::run(); }
