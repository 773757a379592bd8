#include "installer/file_names.h"
