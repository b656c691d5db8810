# The guards that keep a part of the program off the headers of the platform: a folder, put in
# front of the system's headers for that part's sources, of one file for each refused header. Each
# file fails the compile with the refusal's message, unless the part's prelude (a header of
# standard ones that the build puts before each source) is reaching it, as the C++ library's own
# headers may: the prelude defines `prelude_macro` while it includes them, and the real header is
# then included in its place.
#   varntess_write_refused_headers(<folder> <prelude_macro> <refusal> <header>...)
# The message is "<header> <refusal>", e.g. "<unistd.h> is a platform header, refused in ...".
function(varntess_write_refused_headers folder prelude_macro refusal)
  file(REMOVE_RECURSE ${folder})
  foreach(header IN LISTS ARGN)
    file(WRITE ${folder}/${header}
         "// Written by cmake/refused_headers.cmake: stands in front of the real <${header}>.\n"
         "#ifndef ${prelude_macro}\n"
         "#error \"<${header}> ${refusal}\"\n"
         "#elif __has_include_next(<${header}>)\n"
         "#include_next <${header}>\n"
         "#endif\n")
  endforeach()
endfunction()
