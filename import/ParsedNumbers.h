#pragma once
// The numbers of the record parsed last (ParseNumbers, ObjReader.h), in their order in the
// line: written by the general road (GeneralRecordRoad.h), owned by the reader (defined in
// ObjReader.cpp). Apart from ObjReader.h so the general road needs none of the reader.

#include <cstdint>
#include <vector>

// Records a load reads on the quick road leave them alone; those on the general road (the
// failing record of a load among them) set them.
extern std::vector<float> Numbers;
extern int32_t NumberCount;
