// Hands Torvane's resources to the dialog layer during static initialisation, before main
// runs: linking res/ into a program is what gives it these resources, as linking a
// resource script does on Windows. (The tables are constants, so their order of
// initialisation does not matter.)
#include "res/Tables.h"

namespace {

struct ResourceRegistration {
    ResourceRegistration() {
        AfxSetResources({DialogTable(), StringTable(), IconTable(), VersionBlock()});
    }
};

const ResourceRegistration g_registration;

} // namespace
