#include "brennix/app/AndroidApplication.h"

int main(int argc, char** argv) { return brennix::app::AndroidApplication::Run(argc, argv); }
