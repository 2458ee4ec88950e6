# cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DXGETTEXT=... -DMSGCMP=... -DMSGFMT=...
#       -P CheckCatalogs.cmake
# Fails when po/zorvexc.pot is not what the sources give now (rebuild it:
# cmake --build build --target zc_pot), or when a catalog in po/ lacks a
# message of the template, leaves one untranslated or fuzzy, or keeps one
# the programs no longer have.
set(template ${SOURCE_DIR}/po/zorvexc.pot)
set(fresh ${WORK_DIR}/zorvexc.pot)
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DXGETTEXT=${XGETTEXT} -DOUTPUT=${fresh}
          -P ${SOURCE_DIR}/po/MakeTemplate.cmake
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not make the template from the sources")
endif()

# The same but for the date it was made.
function(read_without_date file out)
  file(READ ${file} text)
  string(REGEX REPLACE "\"POT-Creation-Date: [^\n]*\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
read_without_date(${template} committed)
read_without_date(${fresh} current)
if(NOT committed STREQUAL current)
  message(FATAL_ERROR "po/zorvexc.pot is out of date with the sources: cmake --build <build> --target zc_pot, "
                      "then bring the catalogs up to date (msgmerge --update po/<lang>.po po/zorvexc.pot)")
endif()

set(failed "")
file(GLOB catalogs ${SOURCE_DIR}/po/*.po)
if(NOT catalogs)
  message(FATAL_ERROR "no catalog in ${SOURCE_DIR}/po")
endif()
foreach(catalog ${catalogs})
  get_filename_component(lang ${catalog} NAME_WE)
  # Every message of the template, translated and not fuzzy.
  execute_process(COMMAND ${MSGCMP} ${catalog} ${template} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND failed "${lang}.po lacks messages of the template, or leaves them untranslated or fuzzy:\n${out}\n")
  endif()
  # No message that the template no longer has.
  execute_process(COMMAND ${MSGCMP} --use-untranslated ${template} ${catalog} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND failed "${lang}.po has messages the programs no longer have:\n${out}\n")
  endif()
  # msgfmt's own count says the same (and checks the formats).
  execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${catalog} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR out MATCHES "fuzzy|untranslated")
    string(APPEND failed "${lang}.po: ${out}\n")
  endif()
  message(STATUS "${lang}.po: ${out}")
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
