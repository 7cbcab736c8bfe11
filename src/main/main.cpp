// The verification workstation.
#include "main/MainProgram.h"

int main(int argc, char *argv[])
{
    return zq::RunProgram(argc, argv);
}
