// The D3DX 9 subset: textures from PNG files and memory, PNG saves of textures and surfaces
// (the save thumbnails), and the few matrix and quaternion helpers of the camera and the
// screen rotation. Only PNG is read and written. Callers: texture loading, thumbnails, the
// graphics device's camera, the layer animation.
//
// Pictures keep their natural size: D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2 and 0 all give the
// picture's own width and height (never rounded to powers of two), one level, A8R8G8B8, and a
// picture without alpha gets alpha 255. A side above 4096, another file format, or damaged data
// give an error code; nothing is allocated from a header before it has been checked.
#pragma once

#include "platform/d3d/d3d9.h"

namespace plat {

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr DWORD D3DX_FILTER_NONE = 0x00000001;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
};

struct D3DXIMAGE_INFO {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 1;
    UINT MipLevels = 1;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_PNG;
};

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};

struct D3DXVECTOR3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct D3DXQUATERNION {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct D3DXMATRIX : D3DMATRIX {};

// A MANAGED A8R8G8B8 texture of one level from PNG bytes.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size,
                                          IDirect3DTexture9** texture);
// The file (a Windows path, through platform/fs). Width and height: D3DX_DEFAULT,
// D3DX_DEFAULT_NONPOW2 or 0 (natural size) only; format UNKNOWN or A8R8G8B8; colour key 0.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);
// As IDirect3DDevice9::CreateTexture; levels D3DX_DEFAULT or 0 make the full chain.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
// PNG only: A8R8G8B8 as RGBA, X8R8G8B8 as RGB. Level 0 of a texture; a surface whole or a
// rectangle of it. The file is replaced atomically: a failed save keeps the previous file.
HRESULT D3DXSaveTextureToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette);
HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY* palette, const RECT* rect);

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll);
// The Hamilton product q2 * q1 (q1 first, then q2), as D3DX defines it.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2);

}  // namespace plat
