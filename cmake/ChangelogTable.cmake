# cmake -DINPUT=<releases.json> -DOUTPUT=<table.cpp> -P ChangelogTable.cmake
# Writes the release notes as constant C++ arrays. Enumeration members are
# written as C++ names, so an unknown type, platform or icon stops the build.
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" json)
set(delimiter "tarlo_notes")

function(cxx_text out value)
  string(FIND "${value}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "A release note holds the literal delimiter: ${value}")
  endif()
  set(${out} "R\"${delimiter}(${value})${delimiter}\"" PARENT_SCOPE)
endfunction()

# The optional text member `key` of `object`, as a literal or nullptr.
function(optional_text out object key)
  string(JSON type ERROR_VARIABLE missing TYPE "${object}" ${key})
  if(missing OR NOT type STREQUAL "STRING")
    set(${out} "nullptr" PARENT_SCOPE)
    return()
  endif()
  string(JSON value GET "${object}" ${key})
  cxx_text(literal "${value}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()

function(array_length out object key)
  string(JSON type ERROR_VARIABLE missing TYPE "${object}" ${key})
  if(missing OR NOT type STREQUAL "ARRAY")
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  string(JSON length LENGTH "${object}" ${key})
  set(${out} ${length} PARENT_SCOPE)
endfunction()

set(body "")
set(rows "")
string(JSON release_count LENGTH "${json}")
math(EXPR last_release "${release_count} - 1")
foreach(r RANGE ${last_release})
  string(JSON release GET "${json}" ${r})
  string(JSON version GET "${release}" version)
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "Release ${r} has no major.minor.patch version: ${version}")
  endif()

  set(entries_name "nullptr")
  array_length(entry_count "${release}" entries)
  if(entry_count GREATER 0)
    string(JSON entries GET "${release}" entries)
    set(entries_name "entries${r}")
    string(APPEND body "const ChangelogRawEntry ${entries_name}[] = {\n")
    math(EXPR last "${entry_count} - 1")
    foreach(e RANGE ${last})
      string(JSON entry GET "${entries}" ${e})
      string(JSON text GET "${entry}" text)
      string(JSON type GET "${entry}" type)
      cxx_text(literal "${text}")
      set(mask "0u")
      array_length(platform_count "${entry}" platforms)
      if(platform_count GREATER 0)
        math(EXPR last_platform "${platform_count} - 1")
        foreach(p RANGE ${last_platform})
          string(JSON platform GET "${entry}" platforms ${p})
          string(APPEND mask " | platformBit(ChangelogPlatform::${platform})")
        endforeach()
      endif()
      string(APPEND body "    {${literal}, ChangelogEntryType::${type}, ${mask}},\n")
    endforeach()
    string(APPEND body "};\n")
  endif()

  set(highlights_name "nullptr")
  array_length(highlight_count "${release}" highlights)
  if(highlight_count GREATER 0)
    set(highlights_name "highlights${r}")
    string(APPEND body "const ChangelogRawHighlight ${highlights_name}[] = {\n")
    math(EXPR last "${highlight_count} - 1")
    foreach(h RANGE ${last})
      string(JSON highlight GET "${release}" highlights ${h})
      string(JSON icon GET "${highlight}" icon)
      string(JSON title GET "${highlight}" title)
      string(JSON description GET "${highlight}" description)
      cxx_text(title_literal "${title}")
      cxx_text(description_literal "${description}")
      string(APPEND body "    {ChangelogHighlightIcon::${icon}, ${title_literal}, ${description_literal}},\n")
    endforeach()
    string(APPEND body "};\n")
  endif()

  set(thanks_name "nullptr")
  array_length(thanks_count "${release}" thanks)
  if(thanks_count GREATER 0)
    set(thanks_name "thanks${r}")
    string(APPEND body "const char* const ${thanks_name}[] = {\n")
    math(EXPR last "${thanks_count} - 1")
    foreach(t RANGE ${last})
      string(JSON line GET "${release}" thanks ${t})
      cxx_text(literal "${line}")
      string(APPEND body "    ${literal},\n")
    endforeach()
    string(APPEND body "};\n")
  endif()

  optional_text(date "${release}" date)
  optional_text(title "${release}" title)
  optional_text(cover "${release}" coverAsset)
  optional_text(summary "${release}" summary)
  string(APPEND rows "    {\"${version}\", ${date}, ${title}, ${cover}, ${summary}, ${entries_name}, ${entry_count},\n"
                     "     ${highlights_name}, ${highlight_count}, ${thanks_name}, ${thanks_count}},\n")
endforeach()

set(content "// Generated from releases.json at build time; edit that file instead.
#include \"features/changelog/changelog_release_table.h\"

namespace tarlo {

namespace {

constexpr unsigned platformBit(ChangelogPlatform platform)
{
    return 1u << unsigned(platform);
}

${body}
} // namespace

const ChangelogRawRelease kChangelogRawReleases[] = {
${rows}};

const int kChangelogRawReleaseCount = ${release_count};

} // namespace tarlo
")
# Only a changed table recompiles its users.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
