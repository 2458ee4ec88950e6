# cmake -DSOURCE_DIR=<tree> -DXGETTEXT=<xgettext> -DOUTPUT=<file.pot> -P MakeTemplate.cmake
# Writes the translation template: every text of the programs given to
# plat::Tr, wxWidgets' _() or ZC_TR_NOOP(), from the sources in a fixed
# order, so the same sources always give the same file (but for its date).
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
# The programs' own sources only: no tests, benchmarks or build folders.
list(FILTER sources EXCLUDE REGEX "^(tests|bench|build[^/]*|\\.git)/")
list(SORT sources)
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=Tr --keyword=ZC_TR_NOOP
          --package-name=ZorvexC --msgid-bugs-address=packages@wexco.example
          --add-location=file --sort-by-file --output=${OUTPUT} ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
