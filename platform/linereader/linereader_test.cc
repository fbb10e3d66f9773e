#include "platform/linereader/linereader.h"

#include <gtest/gtest.h>
