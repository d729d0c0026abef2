/*
 * Hands the command line to BrisoltApp::run and returns its exit status.
 */
#include "BrisoltApp.h"

int main(int argc, char *argv[])
{
    return brisolt::BrisoltApp::run(argc, argv);
}
