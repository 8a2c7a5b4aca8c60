// Texture swaps on a loaded model: every layer whose texture has a given name gets the picture
// of another file, kept in the texture cache under a key of the caller's (so that the model's
// own texture of the same name stays cached apart and a later bind by name still finds it).
#pragma once
#include "platform/d3d8.h"

class CObjFile;
class CObjFrame;

// Replaces the texture of every layer of `model` whose texture name, without its extension,
// is `name` (any case) by the picture in `file`: a loose path when `archive` is negative, else
// the member of that archive. The picture is cached under `key`. Returns the layers changed, or
// -1 when the picture cannot be loaded (the old textures stay bound).
int ReplaceModelTexture(CObjFile* model, const char* name, const char* file, int archive,
                        const char* key);
// The texture bound to layer `layer` of the first material whose layer texture is `name`
// (tests and checks); null when no layer has the name.
IDirect3DTexture8* FindModelLayerTexture(CObjFile* model, const char* name, int layer = 0);
