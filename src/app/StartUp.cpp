#include "app/StartUp.h"

int RunProgram(int, char*[])
{
    return 0;
}
