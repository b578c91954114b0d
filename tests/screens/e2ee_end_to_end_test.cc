#include "tests/screens/screens_fixture.h"
