// Pictures carried inside the program itself. A program registers the bytes it carries under
// a resource id and type (typically from data compiled into it); UILoadResourceImage decodes
// the picture of resource 132, type "GIF", which the console's loading overlay draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/image.h"

// The bytes are copied. A later registration of the same id and type replaces the earlier.
void UIRegisterResource(int32_t id, const std::string& type, const uint8_t* data, size_t size);
// A new picture on every call, or null when the resource is missing or does not decode.
std::shared_ptr<UIImage> UILoadResourceImage();
