# Compressed files as Debian installs them (man pages, the changelog): gzip -9
# with no file name and no time stamp in the header (-n), so that two builds
# of one commit give the same bytes.
#
# include(cmake/gzip_file.cmake), then
#   tinkery_gzip_file(<source> <variable>)
# compresses <source> (relative to the current source folder, or absolute) at
# build time into <name>.gz in the current build folder and sets <variable>
# to that path, for install(FILES ...).
#
# The build runs this same file as a script: cmake -DINPUT=... -DOUTPUT=... -P
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INPUT AND DEFINED OUTPUT)
  execute_process(COMMAND "${GZIP}" -n -9 -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.part"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}.part")
    message(FATAL_ERROR "gzip could not compress ${INPUT}: ${result}")
  endif()
  file(RENAME "${OUTPUT}.part" "${OUTPUT}")
  return()
endif()

find_program(TINKERY_GZIP gzip REQUIRED)
set(tinkery_gzip_script ${CMAKE_CURRENT_LIST_FILE})

function(tinkery_gzip_file source variable)
  get_filename_component(input ${source} ABSOLUTE)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${TINKERY_GZIP} -DINPUT=${input} -DOUTPUT=${output}
            -P ${tinkery_gzip_script}
    DEPENDS ${input} ${tinkery_gzip_script}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
  set(${variable} ${output} PARENT_SCOPE)
endfunction()
