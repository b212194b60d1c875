/*
 * Hands the command line to PavorinApp::run and returns its result as the exit code.
 */
#include "app/PavorinApp.h"

int main(int argc, char* argv[])
{
    return PavorinApp::run(argc, argv);
}
