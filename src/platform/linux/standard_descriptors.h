#pragma once

// Standard input, output and error as the rest of the program expects them: always open. A
// program started with one of them closed (`varntess 1>&-`, `0<&-`) would otherwise have the
// next file it opens (the sound library's, say) take that number, and the report or the key wait
// would go to that file instead.
namespace varntess::platform {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (standard input for reading,
// the others for writing): a closed output then takes what is written and keeps it nowhere, a
// closed input is an empty one. To be called first, before anything opens a file.
void openClosedStandardDescriptors();

}  // namespace varntess::platform
