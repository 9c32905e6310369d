// The host's side of the API handles: how it builds and reads MObject and MArgList.
#ifndef HOSTSIM_API_ACCESS_H
#define HOSTSIM_API_ACCESS_H

#include <vector>

#include "host_api.h"
#include "plugins/plugin_code.h"

class MObjectAccess {
  public:
    enum Kind : unsigned int { kNull = 0, kNode = 1, kPlugin = 2 };
    static MObject make(Kind kind, unsigned int id);
    static Kind kind(const MObject& object) { return static_cast<Kind>(object.kind_); }
    static unsigned int id(const MObject& object) { return object.id_; }
};

class MArgListAccess {
  public:
    static MArgList make(std::vector<ArgWord> words);
    static const std::vector<ArgWord>& words(const MArgList& list);
};

#endif
