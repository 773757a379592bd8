// The one door through which the records' serialiser reaches their private members: a document
// may leave out texts that the constructors would default, and a record read from a document keeps
// exactly what the document said.
#pragma once

namespace installer::detail {

struct RecordAccess;

}  // namespace installer::detail
