# gorix_managed(TARGET OUT SOURCES... [REFS ...] [EXE]): compiles C# sources with mcs into build/bin.
# Fields written by the engine through the embedding API look unassigned to the compiler: CS0169/CS0649 are off.
function(gorix_managed target out)
  cmake_parse_arguments(M "EXE" "" "SOURCES;REFS;DEPENDS" ${ARGN})
  set(kind library)
  if(M_EXE)
    set(kind exe)
  endif()
  set(refs -r:System.dll -r:System.Runtime.Remoting.dll -r:System.Windows.Forms.dll -r:System.Drawing.dll)
  foreach(r ${M_REFS})
    list(APPEND refs -r:${r})
  endforeach()
  add_custom_command(
    OUTPUT ${GORIX_BIN_DIR}/${out}
    COMMAND ${MCS} -sdk:4.5 -nologo -warn:4 -warnaserror+ -nowarn:169,649 -debug -unsafe -target:${kind}
            -lib:${GORIX_BIN_DIR} ${refs} -out:${GORIX_BIN_DIR}/${out} ${M_SOURCES}
    DEPENDS ${M_SOURCES} ${M_DEPENDS}
    COMMENT "mcs ${out}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${GORIX_BIN_DIR}/${out})
endfunction()
