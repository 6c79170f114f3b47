// Readers and writers of the host's counted strings, sub-strings and paths.
#pragma once
#include <mono/metadata/object.h>
#include "convert/Context.h"

namespace convert {

/// Host text to managed strings and back. Host text is the single-byte (UTF-8) text of the platform's
/// ANSI conversions: invalid bytes read as U+FFFD; a managed string is cut at its first NUL.
class Strings {
public:
    /// A string handle's text; the empty string for a null handle.
    static MonoObject* fromStringCode(const Context&, void* data, native::DescriptorView, const TypeHint&);
    /// The bytes a SubStringRec points at.
    static MonoObject* fromSubStringCode(const Context&, void* data, native::DescriptorView, const TypeHint&);
    /// A path's text (PathToCString, disposed after reading); empty for a null or invalid path.
    static MonoObject* fromPathCode(const Context&, void* data, native::DescriptorView, const TypeHint&);

    /// Stores a new handle of exactly count + 4 bytes with the value's text, disposing the handle the
    /// location held; a handle the host cannot allocate leaves the location null, without an error.
    static void toStringCode(const Context&, MonoObject* value, void* data, native::DescriptorView);
    /// Stores a new path made from the value's text (an empty path for empty text), destroying the
    /// path the location held; text the host does not take as a path leaves the location null.
    static void toPathCode(const Context&, MonoObject* value, void* data, native::DescriptorView);

    /// The value itself if it is a string, else Convert.ToString(value); DNError Conversion for null text.
    static MonoString* textOf(MonoObject* value);
};

}  // namespace convert
