// One dimension of a managed array as the array conversions walk it.
namespace Korrand.Gorix
{
    /// Lower bound and element count of one managed array dimension (uBound is declared, never used).
    internal struct ArrayBounds
    {
        public int lBound;
        public int uBound;
        public int numElems;
    }
}
