// Symbol visibility for the host framework library.
#pragma once
#define ZYN_HOST_API __attribute__((visibility("default")))
