/*
 * Builds the application object on the stack and returns whatever its Run gives as the exit
 * status.
 */
#include "app/MyPelmV1.h"

int main(int argc, char** argv) {
    ruvaro::app::CMyPelmV1App theApp;
    return theApp.Run(argc, argv);
}
