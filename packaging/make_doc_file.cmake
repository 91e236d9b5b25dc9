# Makes one of the files the install puts beside the program:
#   cmake -DKIND=man_page|changelog|copyright -DSOURCE=in -DOUTPUT=out -DVERSION=x.y.z -DGZIP=gzip
#         -P make_doc_file.cmake
# man_page: a page of doc/ (tavik.1, tavik-door.1) with the project version in its .TH line,
#   gzipped;
# changelog: gzipped as it is;
# copyright: LICENSE in Debian's machine-readable copyright format.

function(gzip_to_output input)
  execute_process(COMMAND ${GZIP} -9nc INPUT_FILE ${input} OUTPUT_FILE ${OUTPUT}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "gzip ${input}: ${status}")
  endif()
endfunction()

if(KIND STREQUAL "man_page")
  # The page's source names the package without a version, so that the version is written only
  # in the project() call; the installed page names the version built.
  file(READ ${SOURCE} page)
  set(title_line "(^|\n)\\.TH ([A-Z-]+) 1 (\"[^\"\n]*\") \"tavik\"")
  if(NOT page MATCHES "${title_line}")
    message(FATAL_ERROR "${SOURCE}: no line .TH NAME 1 \"date\" \"tavik\"")
  endif()
  string(REGEX REPLACE "${title_line}" "\\1.TH \\2 1 \\3 \"tavik ${VERSION}\"" page "${page}")
  string(REGEX REPLACE "\\.gz$" "" plain ${OUTPUT})
  file(WRITE ${plain} "${page}")
  gzip_to_output(${plain})
elseif(KIND STREQUAL "changelog")
  gzip_to_output(${SOURCE})
elseif(KIND STREQUAL "copyright")
  file(READ ${SOURCE} license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "${SOURCE}: no Copyright (c) line followed by the license text")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  # A field's continuation lines start with a blank; an empty line is written as " .".
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE ${OUTPUT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tavik

Files: *
Copyright: ${holder}
License: Expat
 ${text}
")
else()
  message(FATAL_ERROR "KIND must be man_page, changelog or copyright, not \"${KIND}\"")
endif()
