// Includes nothing but the host interface header, so that a missing include in it shows.
#include "host_api.h"
